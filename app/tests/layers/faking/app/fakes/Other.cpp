#include "fakes/auth/FakeService.h"
