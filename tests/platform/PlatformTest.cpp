#include <gtest/gtest.h>

#include "platform/Platform.h"
