#include "server/ServerConfig.h"
