#pragma once

#include "TokvaneCore/Foundation/Calendar.hpp"
#include "TokvaneCore/Foundation/Date.hpp"
#include "TokvaneCore/Machines/MachineFile.hpp"

namespace tokvane::bench {

// Another machine's file as a busy machine writes it: `days` days up to
// `now`'s day, `models` models a day for each of three providers, and a
// fingerprint of 4,000 keys of its own. Machine numbers give distinct ids,
// names and keys.
MachineFile machineFileShape(int machine, int days, int models, const Calendar& calendar, Date now);

}  // namespace tokvane::bench
