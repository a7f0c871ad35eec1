// Emits the key that the field itself carries, spelling out none.
void Write(const SessionField& field) { Emit(field.jsonKey); }
