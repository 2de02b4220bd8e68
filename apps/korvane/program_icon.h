// The program's icon: an invoice sheet on the product's blue, 32 x 32, drawn once. Its
// handle lives as long as the process.
#pragma once

#include "platform/user/user.h"

HICON ProgramIcon();
