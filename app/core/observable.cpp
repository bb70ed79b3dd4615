#include "core/observable.h"
