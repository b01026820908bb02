// talvo2-sim: the communicator's counterpart on the line.
int main() { return 0; }
