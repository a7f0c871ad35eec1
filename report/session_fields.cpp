#include "report/session_fields.h"

const SessionField* FieldOf(SessionPart part) {
    for (const SessionField& field : SessionFields) {
        if (field.part == part) {
            return &field;
        }
    }
    return nullptr;
}

const SessionField* FieldOfClass(WTS_INFO_CLASS infoClass) {
    for (const SessionField& field : SessionFields) {
        if (field.infoClass == infoClass) {
            return &field;
        }
    }
    return nullptr;
}

FactStatus StatusOf(const SessionRecord& record, const SessionField& field) {
    switch (field.kind) {
    case FieldKind::Text: return {(record.*field.text).asked, (record.*field.text).refused};
    case FieldKind::Address:
        return {(record.*field.address).asked, (record.*field.address).refused};
    case FieldKind::State: return {(record.*field.state).asked, (record.*field.state).refused};
    }
    return {};
}
