#pragma once

#include "outcome.h"

#include <QLockFile>
#include <QString>

#include <memory>

namespace vh {

inline constexpr int INSTANCE_LOCK_WAIT_MS = 3000;

// One running program per program folder, also from two desks on a shared folder: a lock file beside
// config.ini, held while the program runs; null where no lock can be written (a read-only folder: the
// program then runs without one, as its log does).
using InstanceLock = std::unique_ptr<QLockFile>;

// Takes the lock of folder, waiting at most wait_ms for a program that is closing (the one a
// self-update relaunches from). A lock left by a program of this machine that has ended is taken over,
// and on Windows one that no program holds open any more (a desk switched off); else it stays until
// that program ends (its age tells nothing): refused with
// "Varnholt est deja ouvert depuis ce dossier sur {poste}."
Expected<InstanceLock> lock_program_folder(const QString& folder, int wait_ms = INSTANCE_LOCK_WAIT_MS);

inline constexpr const char* INSTANCE_LOCK_NAME = "varnholt.lock";

} // namespace vh
