#pragma once

#include "fakes/auth/FakeService.h"
#include "platform/Settings.h"
