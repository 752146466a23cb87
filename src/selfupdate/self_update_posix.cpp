#include "self_update.h"

#include "core/paths.h"

namespace vh {

// A running executable is replaced in place here: nothing is moved aside.
SelfUpdateTarget running_program() {
    return {get_exe_dir(), get_exe_path(), false};
}

} // namespace vh
