/*
 * Scans SessionFields for a class; no two rows share one, so the first match is the only one.
 */
#include "report/session_fields.h"

const SessionField* FieldOfClass(WTS_INFO_CLASS infoClass) {
    for (const SessionField& field : SessionFields) {
        if (field.infoClass == infoClass) {
            return &field;
        }
    }
    return nullptr;
}
