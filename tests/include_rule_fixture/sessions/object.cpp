// Emits a JSON object from an ordinary literal with escaped quotes.
void Write() { Emit(u"{\"type\":\"session\"}"); }
