// Grows the module's memory to N MiB, writes two bytes, and returns 0.
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

int main(int argc, char **argv)
{
    size_t size = (size_t)atol(argc > 1 ? argv[1] : "64") << 20;
    char *memory = malloc(size);
    memset(memory, 1, size);
    write(1, "x\n", 2);
    return memory[size - 1] - 1;
}
