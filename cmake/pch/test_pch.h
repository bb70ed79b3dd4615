// Headers that most test programs parse: compiled once for them all.
#pragma once

#include "app_pch.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
