// ovlen-local-services: serves the local stand-ins on 127.0.0.1.
int main() { return 0; }
