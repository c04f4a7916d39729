#include "delivery/FormBody.h"
