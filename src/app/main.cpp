#include <cstdint>
#include <ctime>

#include "app/velquin.h"
#include "evolution/evolution_loop.h"
#include "evolution/random_source.h"

// Started without arguments in a folder holding the target picture; runs until the window is closed.
// The exit status is 0 after the user quit and 1 when the target picture could not be used.
int main()
{
    CVelquin application;
    ResetEvolutionState();
    SeedRandom(static_cast<uint32_t>(std::time(nullptr)));
    return application.Run();
}
