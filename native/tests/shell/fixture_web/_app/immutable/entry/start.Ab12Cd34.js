import { run } from '../chunks/Xy9_w-Q2.js';
run();
