// The seeded random numbers of the generating tools (the differentials): xorshift64*, the same
// sequence for one seed on every machine and in both builds. Each tool is one file, so the
// state is that file's own.
#ifndef RAVELIN_TOOLS_SEEDED_RANDOM_H
#define RAVELIN_TOOLS_SEEDED_RANDOM_H

static unsigned long long Seed = 0x9E3779B97F4A7C15ULL;

static unsigned int NextRandom()
{
    Seed ^= Seed >> 12;
    Seed ^= Seed << 25;
    Seed ^= Seed >> 27;
    return (unsigned int)((Seed * 2685821657736338717ULL) >> 32);
}

// A number from 0 to n - 1.
static unsigned int Below(unsigned int n)
{
    return NextRandom() % n;
}

#endif
