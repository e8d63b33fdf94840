/*
 * The void members here do nothing; _maybe_save answers true, both save members false.
 */
#include "builder/app.h"

namespace quorvane {

bool QuorvaneApp::_maybe_save() { return true; }
void QuorvaneApp::file_new() {}
void QuorvaneApp::file_open() {}
bool QuorvaneApp::file_save() { return false; }
bool QuorvaneApp::file_save_as() { return false; }

}  // namespace quorvane
