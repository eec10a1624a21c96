#ifndef ACTUALIZA_UPDATE_INSTALL_RECORD_H_
#define ACTUALIZA_UPDATE_INSTALL_RECORD_H_

#include <cstdint>
#include <string>

#include "core/step_runner.h"
#include "update/group_pipeline.h"
#include "update/run_context.h"

namespace actualiza {

// Writes the record whose header the stream has just read to a new copy under the temporary
// name CopyNameOf(TargetName), or without a name, decompressing its data on the way, and adds the
// copy to the pipeline's open group; the installed file is not touched. On return the stream stands behind the
// record's data. A file that cannot be staged has failed on its own (its message was shown and
// the ledger date set back); the run goes on.
//
// A name that is not a plain file name ends the program as a damaged package before anything is
// written, and so does a stale compressed copy that cannot be removed. Returns kAbandoned when
// the runner abandoned a step; the record's copy is then removed.
StepOutcome StageRecord(InstallContext& context, GroupPipeline& pipeline,
                        const std::string& record_name, int32_t data_length);

}  // namespace actualiza

#endif  // ACTUALIZA_UPDATE_INSTALL_RECORD_H_
