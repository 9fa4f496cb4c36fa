/*
 * Passes the process arguments to exe_main and returns its result as the exit code.
 */
#include "app/startup.h"

int main(int argc, char** argv)
{
    return exe_main(argc, argv);
}
