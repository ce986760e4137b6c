// comm: placeholder until the library lands.
