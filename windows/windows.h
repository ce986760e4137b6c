// windows: placeholder until the library lands.
