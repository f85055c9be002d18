/*
 * Writes a head plan as one line of JSON: each surveyed stream becomes an object, jsonArray joins
 * them, and the repair, its missing pieces and the reason follow.
 */
#include "cli/LostHeaderJson.h"

#include "cli/Json.h"
#include "header/LostHeaderReport.h"

namespace quorvel::cli {

using namespace quorvel::header;

std::string lostHeaderJson(const std::string& file, const HeadPlan& plan) {
    const DataSurvey& d = plan.survey;
    std::vector<std::string> streams;
    for (const StreamSurvey& s : d.streams) {
        // The kind goes between the quotes unescaped, so chunkKindText must give plain words;
        // looksLike passes through jsonString.
        streams.push_back("{\"number\":" + std::to_string(s.number) + ",\"kind\":\"" + chunkKindText(s.kind) +
                          "\",\"chunks\":" + std::to_string(s.chunks) + ",\"bytes\":" + std::to_string(s.bytes) +
                          ",\"looksLike\":" + jsonString(looksLike(s)) + "}");
    }
    // A plan that is Ready has the reason "", not null.
    return "{\"file\":" + jsonString(file) + ",\"verdict\":\"header-lost\",\"firstChunk\":" +
           std::to_string(d.firstChunkPos) + ",\"streams\":" + jsonArray(streams) + ",\"repair\":\"" +
           repairKind(plan) + "\",\"needs\":" + jsonStrings(plan.built.missing) + ",\"reason\":" +
           jsonString(plan.outcome == HeadPlanOutcome::Ready ? std::string() : lostHeaderRepairText(plan)) + "}\n";
}

}  // namespace quorvel::cli
