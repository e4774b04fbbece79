#pragma once
// What the tests of the file-writing elements share: a pipeline run to its
// end as the program's engine runs one (the first error or the end of the
// stream on the bus), with the error's French sentence, and the listing of
// a test's folder.

#include <gst/gst.h>

#include <QString>
#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "pipelines/DvSourceHead.h"

namespace tavrel::test {

struct TRunEnd {
    bool Eos = false;
    bool Error = false;
    bool TimedOut = false;
    GQuark Domain = 0;
    int Code = 0;
    std::string French;      // the sentence the run would show
    gint64 PositionNs = -1;  // the pipeline's position when it ended
};

// Plays the pipeline until EOS or the first error, then stops it (NULL).
inline TRunEnd RunToEnd(GstElement* pipeline, int timeoutSeconds = 120) {
    TRunEnd end;
    GstBus* bus = gst_element_get_bus(pipeline);
    if (gst_element_set_state(pipeline, GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE)
        end.Error = true;
    GstMessage* message = gst_bus_timed_pop_filtered(
        bus, GST_SECOND * timeoutSeconds,
        static_cast<GstMessageType>(GST_MESSAGE_EOS | GST_MESSAGE_ERROR));
    if (!message) {
        end.TimedOut = true;
    } else if (GST_MESSAGE_TYPE(message) == GST_MESSAGE_ERROR) {
        end.Error = true;
        GError* error = nullptr;
        gst_message_parse_error(message, &error, nullptr);
        if (error) {
            end.Domain = error->domain;
            end.Code = error->code;
            g_error_free(error);
        }
        end.French = FrenchGstErrorMessage(message).toStdString();
    } else {
        end.Eos = true;
    }
    if (message) gst_message_unref(message);
    gint64 position = -1;
    if (gst_element_query_position(pipeline, GST_FORMAT_TIME, &position)) end.PositionNs = position;
    gst_object_unref(bus);
    gst_element_set_state(pipeline, GST_STATE_NULL);
    return end;
}

inline std::vector<std::string> FolderNames(const std::filesystem::path& dir) {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir))
        names.push_back(e.path().filename());
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace tavrel::test
