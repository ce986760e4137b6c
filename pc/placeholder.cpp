#include "pc/pc.h"
