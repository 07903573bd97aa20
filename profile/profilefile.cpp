// A car profile read from its file, as every program that takes `--car FILE` reads it.
#include "profile/carprofile.h"

namespace profile {

bool ReadProfileFile(const std::string& fsPath, CarProfile* car, std::string* error)
{
    return ReadTextFileWith(fsPath, "车型文件", ReadProfile, car, error);
}

}  // namespace profile
