// The program: the Korvane window.
#include "main_window.hpp"

int main(int argc, char** argv) { return gui::run(argc, argv); }
