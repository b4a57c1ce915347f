#include <cstdio>
int main()
{
    std::fputs("demo session lands with the session core\n", stdout);
    return 0;
}
