// For the tests alone: the program itself never calls this.
#pragma once

// Makes the layer read the login database at `path` instead of the C
// library's default one.
void LinuxUseLoginDatabase(const char* path);

// Makes the layer read the resolver file and the Samba configuration at these
// paths instead of the system's. The paths are copied.
void LinuxUseNameFiles(const char* resolverPath, const char* sambaConfigPath);

// Makes the resolver ask the name server at IPv4 `address` and `port`
// instead of those of the resolver file; null: those of the file again.
void LinuxUseNameServer(const char* address, unsigned port);
