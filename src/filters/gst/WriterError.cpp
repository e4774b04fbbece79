/*
 * Turns a file-writing failure into a GStreamer error message on the element. A nonzero errno
 * selects a resource error code, first by the system's reason and otherwise by the step that
 * failed; errno 0 keeps the caller's fallback domain and code. The caller's sentence becomes the
 * error text, and "errno N" becomes the debug text.
 */
#include "filters/gst/WriterError.h"

#include <cerrno>

namespace tavrel {

namespace {

// The reason outranks the step: EROFS during Write gives NOT_AUTHORIZED, EIO during Close gives
// CLOSE, and EIO during Write gives WRITE. EDQUOT is matched only on systems that define it.
gint ResourceCode(TWriteStep step, int errnoValue) {
    switch (errnoValue) {
        case ENOSPC:
#ifdef EDQUOT
        case EDQUOT:
#endif
            return GST_RESOURCE_ERROR_NO_SPACE_LEFT;
        case EACCES:
        case EPERM:
        case EROFS:
            return GST_RESOURCE_ERROR_NOT_AUTHORIZED;
        default:
            break;
    }
    // Write leaves the switch and falls through to the WRITE code after it.
    switch (step) {
        case TWriteStep::Open:
            return GST_RESOURCE_ERROR_OPEN_WRITE;
        case TWriteStep::Close:
            return GST_RESOURCE_ERROR_CLOSE;
        case TWriteStep::Write:
            break;
    }
    return GST_RESOURCE_ERROR_WRITE;
}

}  // namespace

void PostWriterError(GstElement* element, TWriteStep step, int errnoValue,
                     const std::string& message, GQuark fallbackDomain, gint fallbackCode) {
    const GQuark domain = errnoValue ? GST_RESOURCE_ERROR : fallbackDomain;
    const gint code = errnoValue ? ResourceCode(step, errnoValue) : fallbackCode;
    // The message takes both strings.
    gst_element_message_full(element, GST_MESSAGE_ERROR, domain, code, g_strdup(message.c_str()),
                             errnoValue ? g_strdup_printf("errno %d", errnoValue) : nullptr,
                             __FILE__, GST_FUNCTION, __LINE__);
}

}  // namespace tavrel
