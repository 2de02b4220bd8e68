// Which documents the external object's file and registry members answer: the pages of
// the configured server's origin (scheme, host and port of ServerURL and ServerPort, as
// the login page is built from them) and the local pages directly in the program's
// folder. A page reached by a link elsewhere, a page of another port, a file elsewhere on
// disk or one in a sub-folder (such as downloads) is refused.
#pragma once

#include "framework/core/strings.h"

namespace korvane {

bool IsTrustedPage(const AnsiString& URL);

}  // namespace korvane
