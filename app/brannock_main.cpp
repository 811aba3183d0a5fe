#include "app/command_line.h"

int main(int argc, char** argv) {
    return kelvano::commandLineMain(kelvano::ProductChoice::java, argc, argv);
}
