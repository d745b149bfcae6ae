// SPDX-License-Identifier: MIT
#include "AdMobMediation.h"
