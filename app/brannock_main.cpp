/*
 * Starts the command line as the Java product, with runWindow opening the window when one is asked
 * for.
 */
#include "app/window/window.h"

int main(int argc, char** argv) {
    return kelvano::commandLineMain(kelvano::ProductChoice::java, argc, argv,
                                    [&](const kelvano::WindowRequest& request) {
                                        return kelvano::runWindow(request, argc, argv);
                                    });
}
