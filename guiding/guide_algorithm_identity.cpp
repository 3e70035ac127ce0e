/*
 * Holds just the constructor, which forwards owner and axis to the base.
 */
#include "guiding/guide_algorithm_identity.h"

GuideAlgorithmIdentity::GuideAlgorithmIdentity(const Owner &owner, GuideAxis axis) : GuideAlgorithm(owner, axis)
{
}
