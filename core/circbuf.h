// A fixed-capacity ring buffer keeping the most recent entries of a history. It allocates
// once and never grows, so appending to a full history costs one copy.
#pragma once

#include "core/qor_assert.h"

template <typename T> class circbuf
{
    T *m_ary;
    unsigned m_tail;
    unsigned m_head;
    unsigned m_size;
    unsigned m_capacity;

public:
    circbuf() : m_ary(nullptr), m_tail(0), m_head(0), m_size(0), m_capacity(0) {}
    ~circbuf() { delete[] m_ary; }
    circbuf(const circbuf &) = delete;
    circbuf &operator=(const circbuf &) = delete;

    void alloc(unsigned capacity)
    {
        QOR_ASSERT(capacity > 0);
        QOR_ASSERT(m_ary == 0);
        if (capacity == 0 || m_ary)
            return;
        m_ary = new T[capacity];
        m_capacity = capacity;
        m_head = m_tail = m_size = 0;
    }

    unsigned size() const { return m_size; }
    unsigned capacity() const { return m_capacity; }

    void push_back(const T &t)
    {
        // Without storage there is nowhere to put it (and the modulo would divide by zero).
        QOR_ASSERT(m_capacity > 0);
        if (m_capacity == 0)
            return;
        m_ary[m_tail] = t;
        m_tail = (m_tail + 1) % m_capacity;
        if (m_size == m_capacity)
            m_head = (m_head + 1) % m_capacity;
        else
            ++m_size;
    }

    void pop_front(unsigned n = 1)
    {
        QOR_ASSERT(m_size >= n);
        if (n > m_size)
            n = m_size;
        if (m_capacity == 0)
            return;
        m_head = (m_head + n) % m_capacity;
        m_size -= n;
    }

    T &operator[](unsigned n)
    {
        QOR_ASSERT(n < m_size);
        // Without storage there is no element to hand out; a spare one keeps a bad index from
        // becoming a null dereference after the assertion has been reported.
        if (m_capacity == 0)
        {
            static T spare{};
            return spare;
        }
        return m_ary[(m_head + n) % m_capacity];
    }

    const T &operator[](unsigned n) const { return const_cast<circbuf *>(this)->operator[](n); }

    void clear() { m_size = m_head = m_tail = 0; }
};
