#include "HttpParser.h"
