// The table of session fields may name JSON's keys, but holds no JSON.
constexpr Field Fields[] = {{u"client_address"}, {u"initial_program"}};
constexpr const char16_t* Object = u"{\"type\":\"session\"}";
