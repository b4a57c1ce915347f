// Not built yet.
#include "CHmiBackUp.h"
void CHmiBackUp::setDirectory(const char*) {}
const char* CHmiBackUp::directory() { return ""; }
void CHmiBackUp::openConfigFile(io_conf_inst_t** instance, const char*, const char*) { *instance = nullptr; }
void CHmiBackUp::getStringValue(io_conf_inst_t*, const char*, const char*, char* buffer, size_t) { buffer[0] = 0; }
void CHmiBackUp::setStringValue(io_conf_inst_t*, const char*, const char*, const char*) {}
void CHmiBackUp::getIntegerValue(io_conf_inst_t*, const char*, const char*, int*) {}
void CHmiBackUp::setIntegerValue(io_conf_inst_t*, const char*, const char*, int) {}
void CHmiBackUp::ConfigFileRelease(io_conf_inst_t*) {}
void CHmiBackUp::lockMutex() {}
void CHmiBackUp::releaseMutex() {}
void CHmiBackUp::cp_lockMutex() {}
void CHmiBackUp::cp_releaseMutex() {}
