#include "platform/FileTest.h"
