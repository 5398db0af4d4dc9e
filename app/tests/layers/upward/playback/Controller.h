#pragma once

// Uses the values below it: allowed.

#include "model/Value.h"
