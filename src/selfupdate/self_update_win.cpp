#include "self_update.h"

#include "core/paths.h"

namespace vh {

// Windows cannot overwrite a running executable: it is moved aside and the program relaunched
// through a script.
SelfUpdateTarget running_program() {
    return {get_exe_dir(), get_exe_path(), true};
}

} // namespace vh
