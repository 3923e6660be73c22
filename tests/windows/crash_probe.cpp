// Writes one line, then dies of an access violation: the test around it checks that the test runner
// sees a crashed Windows program as failed.
#include <cstdio>

int main()
{
    std::puts("about to crash");
    std::fflush(stdout);
    volatile int* nowhere = nullptr;
    *nowhere = 1;
    return 0;
}
