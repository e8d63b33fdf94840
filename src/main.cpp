/*
 * Hands control to run_main, whose result becomes the exit status.
 */
#include "ui/app.h"

int main() { return quorvane::run_main(); }
