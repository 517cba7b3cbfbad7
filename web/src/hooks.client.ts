import type { HandleClientError } from '@sveltejs/kit';

export const handleError: HandleClientError = ({ error, status, message }) => {
	console.error(`Route error ${status}:`, error);
	return { message: error instanceof Error && status !== 404 ? error.message : message };
};
