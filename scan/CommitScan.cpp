#include "scan/CommitScan.h"
