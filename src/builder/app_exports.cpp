/*
 * Defines three export members with empty bodies, so calling them changes nothing.
 */
#include "builder/app.h"

namespace quorvane {

void QuorvaneApp::file_export_python() {}
void QuorvaneApp::export_gpt_text() {}
void QuorvaneApp::export_gpt_json() {}

}  // namespace quorvane
