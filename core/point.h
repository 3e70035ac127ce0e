// A position or offset of two doubles with a flag that says whether it is known. The
// arithmetic refuses to work on unknown positions.
#pragma once

#include <cmath>

#include "core/qor_assert.h"

class Point
{
public:
    bool m_valid;
    double X;
    double Y;

    Point() : m_valid(false), X(0.0), Y(0.0) {}
    Point(double x, double y) : m_valid(true), X(x), Y(y) {}

    bool IsValid() const { return m_valid; }
    // Forgets the position but keeps the numbers.
    void Invalidate() { m_valid = false; }
    void SetXY(double x, double y)
    {
        X = x;
        Y = y;
        m_valid = true;
    }

    double dX(const Point &p) const
    {
        QOR_ASSERT(m_valid && p.m_valid);
        return X - p.X;
    }

    double dY(const Point &p) const
    {
        QOR_ASSERT(m_valid && p.m_valid);
        return Y - p.Y;
    }

    double Distance(const Point &p) const
    {
        QOR_ASSERT(m_valid && p.m_valid);
        return hypot(X - p.X, Y - p.Y);
    }

    double Distance() const
    {
        const Point &p = *this;
        QOR_ASSERT(m_valid && p.m_valid);
        return hypot(X, Y);
    }

    double Angle(const Point &p) const
    {
        QOR_ASSERT(m_valid && p.m_valid);
        double dx = X - p.X;
        double dy = Y - p.Y;
        // atan2(0, 0) is left to the library; two equal points have angle 0 by definition.
        if (dx == 0.0 && dy == 0.0)
            return 0.0;
        return atan2(dy, dx);
    }

    double Angle() const { return Angle(Point(0.0, 0.0)); }

    Point operator+(const Point &addend) const
    {
        QOR_ASSERT(m_valid && addend.m_valid);
        return Point(X + addend.X, Y + addend.Y);
    }

    Point &operator+=(const Point &addend)
    {
        QOR_ASSERT(m_valid && addend.m_valid);
        X += addend.X;
        Y += addend.Y;
        return *this;
    }

    Point operator-(const Point &subtrahend) const
    {
        QOR_ASSERT(m_valid && subtrahend.m_valid);
        return Point(X - subtrahend.X, Y - subtrahend.Y);
    }

    Point operator-=(const Point &subtrahend)
    {
        QOR_ASSERT(m_valid && subtrahend.m_valid);
        X -= subtrahend.X;
        Y -= subtrahend.Y;
        return *this;
    }

    Point &operator/=(double divisor)
    {
        QOR_ASSERT(m_valid);
        X /= divisor;
        Y /= divisor;
        return *this;
    }
};
