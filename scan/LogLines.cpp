#include "scan/LogLines.h"
