/*
 * Builds the one-line JSON object that check prints for a recording with a lost header, from the
 * data survey and the repair plan. The repair text always appears in "result".
 */
#include "cli/LostHeaderJson.h"

#include "cli/JsonWriter.h"
#include "header/LostHeaderReport.h"

namespace quorvel::cli {

using namespace quorvel::header;

std::string lostHeaderJson(const std::string& file, const HeadPlan& plan) {
    const DataSurvey& d = plan.survey;
    std::vector<JsonValue> streams;
    for (const StreamSurvey& s : d.streams) {
        streams.push_back(JsonObject("dataStream")
                              .add("number", s.number)
                              .add("kind", chunkKindText(s.kind))
                              .add("chunks", s.chunks)
                              .add("bytes", s.bytes)
                              .add("looksLike", looksLike(s)));
    }
    const bool ready = plan.outcome == HeadPlanOutcome::Ready;
    return fileObject("headerLost", file, {})
        .add("cause", nullptr)
        .add("verdict", "header-lost")
        .add("result", "Header lost: " + lostHeaderRepairText(plan))
        .add("firstChunk", d.firstChunkPos)
        .add("streams", JsonValue::array(streams))
        .add("repair", repairKind(plan))
        .add("needs", JsonValue::strings(plan.built.missing))
        .add("reason", ready ? JsonValue(nullptr) : JsonValue(lostHeaderRepairText(plan)))
        .line();
}

}  // namespace quorvel::cli
