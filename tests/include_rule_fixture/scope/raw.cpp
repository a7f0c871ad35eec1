// Emits a JSON object from a raw literal, its quotes unescaped.
void Write() { Emit(uR"({"type":"error"})"); }
